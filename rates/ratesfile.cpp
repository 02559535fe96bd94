#include "rates/ratesfile.h"

#ifdef _WIN32
#include "base/wintext.h"

#include <windows.h>
#else
#include <sys/random.h>
#include <unistd.h>

#include <filesystem>
#endif

#include <chrono>
#include <exception>
#include <random>
#include <system_error>

namespace rates {

namespace {
const char temporarySuffix[] = ".part";
constexpr std::size_t temporaryDigits = 12;

std::string fullPath(const std::string &path)
{
#ifdef _WIN32
    const std::wstring wide = win::widen(path);
    const DWORD size = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    const DWORD n = size == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
    if (n == 0 || n >= size)
        return path;
    full.resize(n);
    return win::narrow(full);
#else
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    return full.lexically_normal().string();
#endif
}

bool randomBytes(unsigned char *bytes, std::size_t count)
{
#ifdef _WIN32
    try {
        std::random_device device;
        for (std::size_t i = 0; i < count; ++i)
            bytes[i] = static_cast<unsigned char>(device());
        return true;
    } catch (const std::exception &) {
        return false;
    }
#else
    return ::getrandom(bytes, count, GRND_NONBLOCK) == static_cast<ssize_t>(count);
#endif
}

std::uint64_t processId()
{
#ifdef _WIN32
    return ::GetCurrentProcessId();
#else
    return static_cast<std::uint64_t>(::getpid());
#endif
}

} // namespace

namespace detail {

// ".temp.xml.0123456789ab.part": hidden on Linux, and told apart from
// anything else in the folder by its whole shape.
std::string temporaryName(const std::string &fileName)
{
    static constexpr char hex[] = "0123456789abcdef";
    unsigned char random[temporaryDigits / 2] = {};
    if (!randomBytes(random, sizeof random)) {
        // Only unlikely names matter here, not unguessable ones: the file is
        // created exclusively whatever its name.
        auto seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())
            ^ (static_cast<std::uint64_t>(processId()) << 20);
        for (unsigned char &byte : random) {
            byte = static_cast<unsigned char>(seed);
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        }
    }
    std::string name = "." + fileName + ".";
    for (const unsigned char byte : random) {
        name += hex[byte >> 4];
        name += hex[byte & 0x0F];
    }
    return name + temporarySuffix;
}

} // namespace detail

bool isTemporaryName(std::string_view name, std::string_view fileName)
{
    const std::size_t prefix = fileName.size() + 2;
    const std::size_t suffix = sizeof temporarySuffix - 1;
    if (name.size() != prefix + temporaryDigits + suffix || name[0] != '.' || name.substr(1, fileName.size()) != fileName
        || name[prefix - 1] != '.' || name.substr(prefix + temporaryDigits) != temporarySuffix)
        return false;
    for (const char c : name.substr(prefix, temporaryDigits))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

std::string fileErrorMessage(std::string_view frenchTemplate, const std::string &path, std::string reason)
{
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();

    const std::string full = fullPath(path);
    std::string message;
    int placeholder = 0;
    for (std::size_t i = 0; i < frenchTemplate.size(); ++i) {
        if (frenchTemplate[i] == '%' && i + 1 < frenchTemplate.size() && frenchTemplate[i + 1] == 's') {
            message += placeholder++ == 0 ? full : reason;
            ++i;
        } else {
            message += frenchTemplate[i];
        }
    }
    return message;
}

std::string fileErrorMessage(std::string_view frenchTemplate, const std::string &path, int errnoValue)
{
    return fileErrorMessage(frenchTemplate, path, std::system_category().message(errnoValue));
}

// Both systems place what was written when the file is dropped.
OutputFile::~OutputFile()
{
    try {
        commit();
    } catch (const std::exception &) {
        // Nothing to place: path keeps what it had.
    }
}

} // namespace rates
