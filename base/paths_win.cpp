/*
 * Windows counterpart of the path lookups: asks the system for the executable's path and builds a
 * module's path from it, with text converted at each system call.
 */
#include "base/paths.h"

#include "base/wintext.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace rates {

namespace {

bool isFile(const std::string &path)
{
    const DWORD attributes = ::GetFileAttributesW(win::widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

} // namespace

namespace win {

bool isAbsolute(std::string_view path)
{
    const auto separator = [](char c) { return c == '\\' || c == '/'; };
    // "C:\x" and "\\server" pass; "C:x" and "\x" do not, as they depend on the current folder or
    // drive.
    return (path.size() >= 3 && path[1] == ':' && separator(path[2])) || (path.size() >= 2 && separator(path[0]) && separator(path[1]));
}

std::string join(const std::string &folder, std::string_view name)
{
    // An empty folder gives the bare name, since a leading "\" would point at the current drive's
    // root.
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/')
        return folder + std::string(name);
    return folder + '\\' + std::string(name);
}

} // namespace win

std::string runningExecutablePath()
{
    std::wstring exe(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
        if (n == 0)
            return {};
        // A cut path returns the full buffer size, so only a smaller n is whole. The buffer
        // doubles from 260 and the last try has 33280 characters.
        if (n < exe.size()) {
            exe.resize(n);
            return win::narrow(exe);
        }
        if (exe.size() >= 32768)
            return {};
        exe.resize(exe.size() * 2);
    }
}

std::string modulePath(const std::string &exeDir, std::string_view privateDir, std::string_view fileName)
{
    const std::string beside = win::join(exeDir, fileName);
    if (isFile(beside))
        return beside;
    std::string folder(privateDir);
    if (!win::isAbsolute(folder))
        folder = win::join(exeDir, folder);
    // exeDir's part is already in folder when it was joined, so its separators are changed too.
    for (char &c : folder)
        if (c == '/')
            c = '\\';
    return win::join(folder, fileName);
}

} // namespace rates
