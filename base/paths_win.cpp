#include "base/paths.h"

#include "base/uniquefd.h"
#include "base/wintext.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <string>

namespace rates {

namespace {

bool isAbsolute(std::string_view path)
{
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    return (path.size() >= 3 && path[1] == ':' && separator(path[2])) || (path.size() >= 2 && separator(path[0]) && separator(path[1]));
}

// folder and name with one "\" between them, none doubled after a root.
std::string join(const std::string &folder, std::string_view name)
{
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + std::string(name);
    return folder + '\\' + std::string(name);
}

bool isFile(const std::string &path)
{
    const DWORD attributes = ::GetFileAttributesW(win::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Whether a file can be made in folder, found by making one: rights on
// Windows come from access lists, inherited ones and the account's
// privileges, and only the system itself weighs them all. The probe goes as
// its handle closes.
bool canCreateIn(const std::string &folder)
{
    static std::atomic<unsigned> counter{0};
    const std::string probe = join(folder, ".quorvel-probe-" + std::to_string(::GetCurrentProcessId()) + "-"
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
    if (std::string fromEnvironment = environmentValue(L"LOCALAPPDATA"); isAbsolute(fromEnvironment))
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

std::string runningExecutablePath()
{
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0)
            return {};
        if (n < exe.size()) {
            exe.resize(n);
            return win::narrow(exe);
        }
        if (exe.size() >= 32768)
            return {};
        exe.resize(exe.size() * 2);
    }
}

std::string cacheRatesFilePath()
{
    const std::string folder = join(localAppData(), "Quorvel");
    ::CreateDirectoryW(win::widen(folder).c_str(), nullptr);
    return join(folder, "temp.xml");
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

std::string modulePath(const std::string &exeDir, std::string_view privateDir, std::string_view fileName)
{
    const std::string beside = join(exeDir, fileName);
    if (isFile(beside))
        return beside;
    std::string folder(privateDir);
    if (!isAbsolute(folder))
        folder = join(exeDir, folder);
    for (char &c : folder)
        if (c == '/')
            c = '\\';
    return join(folder, fileName);
}

} // namespace rates
