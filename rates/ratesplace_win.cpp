#include "rates/ratesplace.h"

#include "base/paths.h"
#include "base/uniquefd.h"
#include "base/wintext.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <string>

namespace rates {

namespace {

// Whether a file can be made in folder, found by making one: rights on
// Windows come from access lists, inherited ones and the account's
// privileges, and only the system itself weighs them all. The probe goes as
// its handle closes.
bool canCreateIn(const std::string &folder)
{
    static std::atomic<unsigned> counter{0};
    const std::string probe = win::join(folder, ".quorvel-probe-" + std::to_string(::GetCurrentProcessId()) + "-"
                                               + std::to_string(counter.fetch_add(1)));
    const UniqueHandle handle(::CreateFileW(win::widen(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN
                                                | FILE_FLAG_DELETE_ON_CLOSE,
                                            nullptr));
    return static_cast<bool>(handle);
}

std::string environmentValue(const wchar_t *name)
{
    const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(name, value.data(), size);
    if (n == 0 || n >= size)
        return {};
    value.resize(n);
    return win::narrow(value);
}

std::string localAppData()
{
    if (std::string fromEnvironment = environmentValue(L"LOCALAPPDATA"); win::isAbsolute(fromEnvironment))
        return fromEnvironment;
    wchar_t *folder = nullptr;
    std::string found;
    if (::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder) == S_OK && folder)
        found = win::narrow(folder);
    ::CoTaskMemFree(folder);
    return found;
}

// Whether folder is in the folders programs are installed into for every
// user. A program there does not write beside itself even when it could (run
// as an administrator, or under a system that does not guard them): the file
// would be one for all users, left where their own starts cannot replace it.
bool isInstalledForEveryone(const std::string &folder)
{
    const std::wstring wideFolder = win::widen(folder);
    for (const KNOWNFOLDERID &id : {FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86}) {
        wchar_t *known = nullptr;
        const bool found = ::SHGetKnownFolderPath(id, 0, nullptr, &known) == S_OK && known;
        const std::wstring root = found ? std::wstring(known) : std::wstring();
        ::CoTaskMemFree(known);
        if (root.empty() || wideFolder.size() < root.size())
            continue;
        const bool sameStart = ::CompareStringOrdinal(wideFolder.c_str(), static_cast<int>(root.size()), root.c_str(),
                                                      static_cast<int>(root.size()), TRUE) == CSTR_EQUAL;
        if (sameStart && (wideFolder.size() == root.size() || wideFolder[root.size()] == L'\\'
                          || wideFolder[root.size()] == L'/'))
            return true;
    }
    return false;
}

} // namespace

std::string cacheRatesFilePath()
{
    const std::string folder = win::join(localAppData(), "Quorvel");
    ::CreateDirectoryW(win::widen(folder).c_str(), nullptr);
    return win::join(folder, "temp.xml");
}

std::string ratesFilePath()
{
    // Decided by the first call, at the start, and kept for the run.
    static const std::string decided = [] {
        const std::string exeDir = executableDirectory(runningExecutablePath());
        return ratesFilePathFor(exeDir, !exeDir.empty() && !isInstalledForEveryone(exeDir) && canCreateIn(exeDir));
    }();
    return decided;
}

} // namespace rates
