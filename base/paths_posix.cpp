/*
 * Finds the running executable through /proc and picks a run-time module's path, preferring a file
 * beside the executable.
 */
#include "base/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace rates {

std::string runningExecutablePath()
{
    std::string exe(4096, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
        if (n < 0)
            return {};
        // readlink does not report truncation, so a result that fills the buffer may be cut: 4096
        // bytes in the first buffer lead to another try with 8192.
        if (static_cast<std::size_t>(n) < exe.size()) {
            exe.resize(static_cast<std::size_t>(n));
            return exe;
        }
        exe.resize(exe.size() * 2);
    }
}

namespace {

bool isFile(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

} // namespace

std::string modulePath(const std::string &exeDir, std::string_view privateDir, std::string_view fileName)
{
    const std::string beside = exeDir + "/" + std::string(fileName);
    if (isFile(beside))
        return beside;
    std::string folder(privateDir);
    if (folder.empty() || folder.front() != '/')
        folder = exeDir + "/" + folder;
    // Returned without a check that the file exists; ".." is folded by text alone, without
    // following symbolic links.
    return (std::filesystem::path(folder) / fileName).lexically_normal().string();
}

} // namespace rates
