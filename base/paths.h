#pragma once

#include <string>
#include <string_view>

namespace rates {

// The separators of the system's paths: "/" alone, or Windows's "\" and ":".
enum class PathStyle { Posix, Windows };
#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::Posix;
#endif

// Directory of an executable path: up to, not including, its last separator;
// the separator stays when it is the first character or follows another
// separator (a root directory). No separator: empty. On Windows the
// separators are "\" and ":", and only a "\" stays, after a ":" or a "\"
// ("C:\" for a program in a drive's root, whose file is then "C:\/temp.xml").
std::string executableDirectory(std::string_view exePath, PathStyle style = nativePathStyle);

// The running executable's full path; empty when the system cannot tell.
std::string runningExecutablePath();

// Where the rates file goes: "temp.xml" beside the running executable when
// that folder is writable and no system folder (a copy run from a folder of
// its own keeps its file with it; an installed one, even the superuser's,
// never writes beside itself), otherwise in the user's cache folder (see
// cacheRatesFilePath). Decided at the first call, at the start, and the same
// for the whole run. In UTF-8 on every system.
std::string ratesFilePath();

#ifndef _WIN32
// Whether folder, its links resolved, is in the system's own hierarchy
// (/usr, /bin, /sbin, /lib*, /opt, /snap), where installed programs live.
bool isSystemFolder(const std::string &folder);
#endif

// The choice behind ratesFilePath for an executable folder whose writability
// is given: exeDir + "/temp.xml", or cacheRatesFilePath().
std::string ratesFilePathFor(const std::string &exeDir, bool exeDirWritable);

// "$XDG_CACHE_HOME/quorvel/temp.xml"; with XDG_CACHE_HOME unset, empty or
// relative, "$HOME/.cache/quorvel/temp.xml" (the account's home folder when
// HOME is unset). On Windows "%LOCALAPPDATA%\Quorvel\temp.xml", the
// system's local application data folder when that variable is unset, empty
// or relative. The folder is created when missing; a failure to create it
// surfaces when the file is created.
std::string cacheRatesFilePath();

// The file of a module the program loads at run time: beside the executable
// in exeDir when it is there (the build tree, a portable copy), otherwise in
// the installed program's private library folder (privateDir, relative to
// exeDir unless absolute). On Windows separated with "\" throughout.
std::string modulePath(const std::string &exeDir, std::string_view privateDir, std::string_view fileName);

} // namespace rates
