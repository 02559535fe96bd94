#include "rates/loadfile.h"

#include "rates/ratesfile.h"
#include "base/uniquefd.h"
#include "base/wintext.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>

namespace rates {

std::string LoadFile(const std::string &path)
{
    static constexpr char openTemplate[] = "Impossible d'ouvrir le fichier \"%s\". %s";
    const auto fail = [&path](DWORD err) {
        return std::runtime_error(fileErrorMessage(openTemplate, path, win::systemMessage(err)));
    };
    const auto notRegular = [&](DWORD attributes) {
        // What the system itself answers when a folder is opened as a file.
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return fail(ERROR_ACCESS_DENIED);
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return fail(win::errorStoppedOnSymlink);
        return std::runtime_error(fileErrorMessage(openTemplate, path, std::string("Not a regular file")));
    };
    const auto isRegular = [](DWORD attributes) {
        return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    };

    // A device's name opens the device, which is never a rates file and may
    // do things of its own when opened (the console waits for its reader).
    if (win::namesDevice(path))
        throw notRegular(0);
    const std::wstring wide = win::widen(path);
    // Looked at before it is opened: a folder or a link is never a rates
    // file, and the link is not to be followed.
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        throw fail(::GetLastError());
    if (!isRegular(attributes))
        throw notRegular(attributes);
    // Others may read it meanwhile, and a copy of the program may put a new
    // file in its place; nobody may be writing it. A file that another
    // process has open for writing, or holds locked, is refused at once: the
    // system does not wait on either.
    const UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                                          nullptr));
    if (!file)
        throw fail(::GetLastError());
    // Something swapped in since the first look is caught by the second.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        throw notRegular(0);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        throw fail(::GetLastError());
    if (!isRegular(info.dwFileAttributes))
        throw notRegular(info.dwFileAttributes);
    const std::uint64_t size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxRatesFileBytes)
        throw fail(ERROR_FILE_TOO_LARGE);

    // One byte past the bound shows a file that grew meanwhile.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > maxRatesFileBytes)
                throw fail(ERROR_FILE_TOO_LARGE);
            bytes.resize(std::min<std::size_t>(bytes.size() + 4096, maxRatesFileBytes + 1));
        }
        DWORD n = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1u << 20));
        if (!::ReadFile(file.get(), bytes.data() + got, want, &n, nullptr))
            throw fail(::GetLastError());
        if (n == 0)
            break;
        got += n;
    }
    bytes.resize(got);
    return joinLinesCrLf(bytes);
}

} // namespace rates
