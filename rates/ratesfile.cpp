#include "rates/ratesfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace rates {

std::chrono::milliseconds &fileLockWait()
{
    static std::chrono::milliseconds wait{10000};
    return wait;
}

int lockWithin(int fd, int operation)
{
    const auto deadline = std::chrono::steady_clock::now() + fileLockWait();
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0)
            return 0;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return err;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void deleteFileIfPresent(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return;
    // Another copy of the program may be writing or reading the file: wait
    // for it to let go first, so that it does not lose the file it is
    // filling. A copy that holds on longer loses it all the same.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd)
        (void)lockWithin(fd.get(), LOCK_EX);
    ::unlink(path.c_str());
}

namespace {
const char createTemplate[] = "Impossible de créer le fichier \"%s\". %s";

std::string fullPath(const std::string &path)
{
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec)
        return path;
    return full.lexically_normal().string();
}

[[noreturn]] void throwWriteError(int err)
{
    throw std::runtime_error("Cannot write the rates file: " + std::system_category().message(err));
}
} // namespace

std::string fileErrorMessage(std::string_view frenchTemplate, const std::string &path, int errnoValue)
{
    std::string reason = std::system_category().message(errnoValue);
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

OutputFile::OutputFile(const std::string &path)
{
    // Truncate only once the lock is ours: a reader holding the file must
    // keep its bytes and make this creation fail.
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd)
        throw std::runtime_error(fileErrorMessage(createTemplate, path, errno));
    if (const int err = lockWithin(fd.get(), LOCK_EX); err != 0)
        throw std::runtime_error(fileErrorMessage(createTemplate, path, err));
    if (::ftruncate(fd.get(), 0) != 0)
        throw std::runtime_error(fileErrorMessage(createTemplate, path, errno));
    m_fd = std::move(fd);
}

OutputFile::~OutputFile() = default;

void OutputFile::write(const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(m_fd.get(), data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throwWriteError(errno);
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        m_pos += static_cast<std::uint64_t>(n);
    }
}

void OutputFile::rewind()
{
    if (::ftruncate(m_fd.get(), 0) != 0 || ::lseek(m_fd.get(), 0, SEEK_SET) < 0)
        throwWriteError(errno);
    m_pos = 0;
}

void OutputFile::cutHere()
{
    if (::ftruncate(m_fd.get(), static_cast<off_t>(m_pos)) != 0)
        throwWriteError(errno);
}

} // namespace rates
