#include "rates/ratesplace.h"

#include "base/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace rates {

namespace {

std::string homeDirectory()
{
    if (const char *home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return home;
    // Never freed: getpwuid's result belongs to the C library.
    if (const passwd *account = ::getpwuid(::getuid()); account != nullptr && account->pw_dir != nullptr)
        return account->pw_dir;
    return {};
}

// Like mkdir -p, but each folder it creates is private to the user, as the
// base-directory rules ask of a cache folder made on the user's behalf.
void makePrivateDirectories(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty())
            ::mkdir(part.c_str(), 0700);
        if (slash == std::string::npos)
            return;
    }
}

} // namespace

std::string cacheRatesFilePath()
{
    std::string cache;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        cache = xdg;
    else
        cache = homeDirectory() + "/.cache";
    const std::string folder = cache + "/quorvel";
    makePrivateDirectories(folder);
    return folder + "/temp.xml";
}

bool isSystemFolder(const std::string &folder)
{
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::weakly_canonical(folder, ec);
    const std::string path = ec ? folder : real.string();
    for (const std::string_view root : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/opt", "/snap"}) {
        if (path.starts_with(root) && (path.size() == root.size() || path[root.size()] == '/'))
            return true;
    }
    return false;
}

std::string ratesFilePath()
{
    // Decided by the first call, at the start, and kept for the run: a
    // folder that turns read-only later must not send a choice to another
    // file, an older one or none.
    static const std::string decided = [] {
        const std::string exeDir = executableDirectory(runningExecutablePath());
        return ratesFilePathFor(exeDir, !exeDir.empty() && !isSystemFolder(exeDir)
                                            && ::access(exeDir.c_str(), W_OK | X_OK) == 0);
    }();
    return decided;
}

} // namespace rates
