// LoadFile's line splitting on arbitrary bytes, straight and through a file.
// The text that comes back ends in CR LF when it is not empty, has no lone CR
// or LF and no NUL, keeps every other byte in order, and splitting it again
// changes nothing.
#include "rates/loadfile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void broken(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::string withoutBreaks(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c != '\r' && c != '\n')
            out += c;
    }
    return out;
}

// The same bytes read back by LoadFile from a file in memory.
std::string throughFile(std::string_view bytes)
{
    const int fd = memfd_create("temp.xml", MFD_CLOEXEC);
    if (fd < 0)
        broken("memfd_create failed");
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            broken("cannot write the test file");
        done += static_cast<std::size_t>(n);
    }
    std::string text;
    try {
        text = rates::LoadFile("/proc/self/fd/" + std::to_string(fd));
    } catch (...) {
        ::close(fd);
        broken("LoadFile failed on a readable file");
    }
    ::close(fd);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const std::string text = rates::joinLinesCrLf(bytes);

    if (!text.empty() && !text.ends_with("\r\n"))
        broken("a non-empty text does not end in CR LF");
    if (text.find('\0') != std::string::npos)
        broken("a NUL stayed in the text");
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            broken("a lone CR");
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            broken("a lone LF");
    }
    if (withoutBreaks(text) != withoutBreaks(bytes.substr(0, bytes.find('\0'))))
        broken("bytes other than line breaks changed");
    if (rates::joinLinesCrLf(text) != text)
        broken("splitting the text again changed it");
    if (throughFile(bytes) != text)
        broken("LoadFile differs from the splitting of the same bytes");
    return 0;
}
