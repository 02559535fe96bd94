#include "rates/ratesfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace rates {

namespace {
const char createTemplate[] = "Impossible de créer le fichier \"%s\". %s";

[[noreturn]] void throwWriteError(int err)
{
    throw std::runtime_error("Cannot write the rates file: " + std::system_category().message(err));
}

struct DirCloser {
    void operator()(DIR *dir) const noexcept { ::closedir(dir); }
};

// A copy killed while it downloaded leaves its temporary file behind; one
// that has not been written to for staleDownloadAge belongs to no download
// still running.
void removeStaleTemporaryFiles(int folderFd, const std::string &fileName)
{
    const int listFd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(listFd));
    if (!dir) {
        ::close(listFd);
        return;
    }
    const std::time_t now = std::time(nullptr);
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(staleDownloadAge).count();
    while (const dirent *entry = ::readdir(dir.get())) {
        if (!isTemporaryName(entry->d_name, fileName))
            continue;
        struct stat st {};
        if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (st.st_mtime < now - age)
            ::unlinkat(folderFd, entry->d_name, 0);
    }
}

// Why folder, which does not exist, could not be made: the first folder
// above it that exists refuses new entries (the reason then), or ENOENT when
// nothing stood in the way and the folder was only never made or removed.
int whyMissing(const std::string &folder)
{
    std::string above = folder;
    for (;;) {
        while (above.size() > 1 && above.back() == '/')
            above.pop_back();
        const std::size_t slash = above.rfind('/');
        if (slash == std::string::npos)
            return ENOENT;
        above.resize(slash == 0 ? 1 : slash);
        struct stat st {};
        if (::stat(above.c_str(), &st) != 0) {
            if (errno == ENOENT && above != "/")
                continue;
            return errno;
        }
        if (!S_ISDIR(st.st_mode))
            return ENOTDIR;
        return ::faccessat(AT_FDCWD, above.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? ENOENT : errno;
    }
}
} // namespace

OutputFile::OutputFile(const std::string &path)
    : m_path(path)
{
    const auto fail = [&path](int err) { return std::runtime_error(fileErrorMessage(createTemplate, path, err)); };

    const std::size_t slash = path.rfind('/');
    m_folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    m_name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (m_name.empty() || m_name == "." || m_name == "..")
        throw fail(EISDIR);

    m_folderFd = UniqueFd(::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!m_folderFd)
        throw fail(errno == ENOENT ? whyMissing(m_folder) : errno);
    // A folder in the file's place would only refuse the file once the
    // download is over; it is refused before anything is fetched.
    struct stat st {};
    if (::fstatat(m_folderFd.get(), m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        throw fail(EISDIR);

    removeStaleTemporaryFiles(m_folderFd.get(), m_name);
    for (int attempt = 0;; ++attempt) {
        m_temporaryName = detail::temporaryName(m_name);
        m_fd = UniqueFd(::openat(m_folderFd.get(), m_temporaryName.c_str(),
                                 O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (m_fd)
            break;
        if (errno != EEXIST || attempt == 100)
            throw fail(errno);
    }
}

std::string OutputFile::temporaryPath() const
{
    return m_folder + "/" + m_temporaryName;
}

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

void OutputFile::commit()
{
    if (m_placed)
        return;
    m_placed = true;
    // The one step that changes path: it names either the file it named
    // before or this one, whole; a link there is replaced, not followed.
    if (::renameat(m_folderFd.get(), m_temporaryName.c_str(), m_folderFd.get(), m_name.c_str()) != 0) {
        const int err = errno;
        // Nothing of it stays. A folder that turned read-only meanwhile
        // refuses the removal as it refused the move: the file is emptied
        // then, and a later start in a writable folder removes it.
        if (::unlinkat(m_folderFd.get(), m_temporaryName.c_str(), 0) != 0 && m_fd)
            static_cast<void>(::ftruncate(m_fd.get(), 0));
        m_fd = UniqueFd();
        throw std::runtime_error(fileErrorMessage(createTemplate, m_path, err));
    }
    m_fd = UniqueFd();
}

} // namespace rates
