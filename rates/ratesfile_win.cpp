#include "rates/ratesfile.h"

#include "base/wintext.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace rates {

namespace {
const char createTemplate[] = "Impossible de créer le fichier \"%s\". %s";

[[noreturn]] void throwWriteError(DWORD err)
{
    throw std::runtime_error("Cannot write the rates file: " + win::systemMessage(err));
}

struct FindCloser {
    void operator()(HANDLE find) const noexcept { ::FindClose(find); }
};

std::uint64_t fileTimeValue(const FILETIME &time)
{
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// A copy killed while it downloaded leaves its temporary file behind; one
// that has not been written to for staleDownloadAge belongs to no download
// still running. Folders and links of that name are left alone.
void removeStaleTemporaryFiles(const std::string &folder, const std::string &fileName)
{
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = win::widen(folder + "." + fileName + ".*.part");
    HANDLE first = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE)
        return;
    const std::unique_ptr<void, FindCloser> find(first);
    FILETIME nowTime{};
    ::GetSystemTimeAsFileTime(&nowTime);
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(staleDownloadAge).count();
    const std::uint64_t limit = fileTimeValue(nowTime) - static_cast<std::uint64_t>(age) * 10'000'000ULL;
    do {
        const std::string name = win::narrow(found.cFileName);
        if (!isTemporaryName(name, fileName)
            || (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
            continue;
        if (fileTimeValue(found.ftLastWriteTime) < limit)
            ::DeleteFileW(win::widen(folder + name).c_str());
    } while (::FindNextFileW(find.get(), &found));
}

// Whether a failed move over the rates file may be someone reading it for a
// moment, which the next try outlives.
bool mayPass(DWORD err)
{
    return err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}
constexpr auto moveRetryFor = std::chrono::seconds(2);
constexpr auto moveRetryStep = std::chrono::milliseconds(20);

} // namespace

OutputFile::OutputFile(const std::string &path)
    : m_path(path)
{
    const auto fail = [&path](DWORD err) {
        return std::runtime_error(fileErrorMessage(createTemplate, path, win::systemMessage(err)));
    };

    // Kept with its separator, so that "C:\/temp.xml" and "C:temp.xml" keep
    // their folders as the system reads them.
    const std::size_t separator = path.find_last_of("/\\:");
    m_folder = separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
    m_name = separator == std::string::npos ? path : path.substr(separator + 1);
    if (m_name.empty() || m_name == "." || m_name == "..")
        throw fail(ERROR_ACCESS_DENIED);

    if (win::namesDevice(path))
        throw std::runtime_error(fileErrorMessage(createTemplate, path, std::string("Not a regular file")));
    // What stands at path now is only looked at (no access asked, no link
    // followed), and what could never be replaced by a file is refused
    // before anything is fetched: a folder, a link to one, a device's name,
    // a read-only file.
    const UniqueHandle existing(::CreateFileW(win::widen(path).c_str(), 0,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                              nullptr));
    if (existing) {
        if (::GetFileType(existing.get()) != FILE_TYPE_DISK)
            throw std::runtime_error(fileErrorMessage(createTemplate, path, std::string("Not a regular file")));
        BY_HANDLE_FILE_INFORMATION info{};
        if (::GetFileInformationByHandle(existing.get(), &info)) {
            // What the system itself answers when a folder is made a file.
            if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                throw fail(ERROR_ACCESS_DENIED);
            if ((info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT))
                == FILE_ATTRIBUTE_READONLY)
                throw fail(ERROR_ACCESS_DENIED);
        }
    }

    removeStaleTemporaryFiles(m_folder, m_name);
    for (int attempt = 0;; ++attempt) {
        m_temporaryName = detail::temporaryName(m_name);
        // Shared with nobody while it is written; CREATE_NEW never opens
        // what is there already, a link included.
        m_file = UniqueHandle(::CreateFileW(win::widen(temporaryPath()).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                            nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (m_file)
            break;
        const DWORD err = ::GetLastError();
        if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 100)
            throw fail(err);
    }
}

std::string OutputFile::temporaryPath() const
{
    return m_folder + m_temporaryName;
}

void OutputFile::write(const char *data, std::size_t size)
{
    while (size > 0) {
        DWORD n = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
        if (!::WriteFile(m_file.get(), data, piece, &n, nullptr))
            throwWriteError(::GetLastError());
        data += n;
        size -= n;
        m_pos += n;
    }
}

void OutputFile::rewind()
{
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(m_file.get(), start, nullptr, FILE_BEGIN) || !::SetEndOfFile(m_file.get()))
        throwWriteError(::GetLastError());
    m_pos = 0;
}

void OutputFile::cutHere()
{
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(m_pos);
    if (!::SetFilePointerEx(m_file.get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(m_file.get()))
        throwWriteError(::GetLastError());
}

void OutputFile::commit()
{
    if (m_placed)
        return;
    m_placed = true;
    m_file = UniqueHandle();
    const std::wstring from = win::widen(temporaryPath());
    const std::wstring to = win::widen(m_path);
    // The one step that changes path: it names either the file it named
    // before or this one, whole; a link there is replaced, not followed.
    // Someone reading the old file holds it for a moment; a file that stays
    // held is given up on.
    const auto giveUpAt = std::chrono::steady_clock::now() + moveRetryFor;
    while (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD err = ::GetLastError();
        if (mayPass(err) && std::chrono::steady_clock::now() < giveUpAt) {
            std::this_thread::sleep_for(moveRetryStep);
            continue;
        }
        ::DeleteFileW(from.c_str());
        throw std::runtime_error(fileErrorMessage(createTemplate, m_path, win::systemMessage(err)));
    }
}

} // namespace rates
